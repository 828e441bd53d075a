export { SkillsLibrary } from "./SkillsLibrary";
export { SkillEditor, type SkillEditorProps } from "./SkillEditor";
export { SkillImport } from "./SkillImport";
export { AppsPanel } from "./AppsPanel";
export { ConnectedList } from "./ConnectedList";
export { Catalog } from "./Catalog";
