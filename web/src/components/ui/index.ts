export { Logo } from "./Logo";
export { BotAvatar, SIZES, type AvatarBot, type AvatarSize } from "./BotAvatar";
export { KestaIcon, ICONS } from "./KestaIcon";
export { AppLogo } from "./AppLogo";
export { Field } from "./Field";
export { PermissionsSection, APPROVAL_MODES } from "./PermissionsSection";
export { useDismiss } from "./useDismiss";
export { PlainBody, RichText } from "./RichText";
