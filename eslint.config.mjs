// One lint configuration for the TypeScript workspaces: the client (web), the
// wire records (packages/wire) and the stand-in server (apps/server).
// `npm run lint` at the repository root runs it; `make test` fails on an error.
import js from "@eslint/js";
import tseslint from "typescript-eslint";
import { importX } from "eslint-plugin-import-x";
import { createTypeScriptImportResolver } from "eslint-import-resolver-typescript";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import path from "node:path";

// The client's areas (web/src/components/<area>/) and each one's public
// entry: the modules another area may import. Everything else in an area is
// its own. The entries are modules, not a barrel, so that a view loaded on
// first use (the settings modal, the call overlay) stays in a chunk of its own.
const AREAS = {
  auth: ["DevicesTab.tsx"],
  "bot-settings": ["BotSettingsDialog.tsx"],
  calls: ["CallOverlay.tsx", "ComputerPanel.tsx"],
  cards: ["CardView.tsx", "SystemNote.tsx"],
  chat: ["ChatView.tsx"],
  dialogs: ["ChannelDialog.tsx", "CommandPalette.tsx", "NewBotDialog.tsx"],
  frame: [],
  missions: ["NewMissionDialog.tsx"],
  plugins: ["index.ts"],
  routines: [],
  settings: ["SettingsModal.tsx", "info.ts"],
  sidebar: ["Sidebar.tsx"],
  skills: ["index.ts", "AppsPanel.tsx"],
  teams: ["TeamDialog.tsx"],
  templates: ["index.ts", "services.ts", "ServiceConnect.tsx"],
};

// Which areas each area imports. Areas meet one way only: the table is
// checked to have no cycle as the configuration loads, and
// `tolvane/area-imports` refuses an import of an area the importer does not
// list. An area opens another's dialog or panel by name
// (`openOverlay`, web/src/state/overlays.ts), not by importing it: the
// dialogs the overlay host shows (OVERLAY_VIEWS) are imported by the host
// alone, and an area's store (`store.ts`) by that area alone.
const AREA_USES = {
  auth: [],
  "bot-settings": ["plugins", "settings"],
  calls: [],
  cards: [],
  chat: ["bot-settings", "calls", "cards"],
  dialogs: [],
  frame: ["dialogs", "missions", "settings", "sidebar", "skills", "teams"],
  missions: ["chat", "templates"],
  plugins: [],
  routines: [],
  settings: ["auth", "plugins", "skills", "templates"],
  sidebar: ["dialogs"],
  skills: [],
  teams: [],
  templates: ["plugins"],
};

// The host of the overlays, and the dialogs it shows (web/src/components/…).
const OVERLAY_HOST = "frame/OverlayHost.tsx";
const OVERLAY_VIEWS = [
  "dialogs/ChannelDialog.tsx",
  "dialogs/NewBotDialog.tsx",
  "missions/NewMissionDialog.tsx",
  "settings/SettingsModal.tsx",
  "skills/AppsPanel.tsx",
  "teams/TeamDialog.tsx",
];

/** The first cycle of area imports in `uses`, as a list of areas, or null. */
function areaCycle(uses) {
  const done = new Set();
  const path = [];
  const visit = (area) => {
    if (path.includes(area)) return [...path.slice(path.indexOf(area)), area];
    if (done.has(area)) return null;
    path.push(area);
    for (const next of uses[area] ?? []) {
      const cycle = visit(next);
      if (cycle) return cycle;
    }
    path.pop();
    done.add(area);
    return null;
  };
  for (const area of Object.keys(uses)) {
    const cycle = visit(area);
    if (cycle) return cycle;
  }
  return null;
}
{
  const unknown = Object.entries(AREA_USES).flatMap(([a, used]) => [a, ...used]).filter((a) => !(a in AREAS));
  if (unknown.length > 0) throw new Error(`AREA_USES names areas AREAS lacks: ${unknown.join(", ")}`);
  const cycle = areaCycle(AREA_USES);
  if (cycle) throw new Error(`Areas import each other one way only; AREA_USES has the cycle ${cycle.join(" -> ")}`);
}

// What the start and the routes (web/src/*.tsx) mount beside the areas'
// public entries: the gate screens, the frame and the pages loaded on first
// use.
const MOUNTED = {
  auth: ["PairScreen.tsx", "SignInScreen.tsx", "Unreachable.tsx"],
  frame: ["Shell.tsx", "Welcome.tsx"],
  missions: ["MissionView.tsx"],
  routines: ["RoutinesPage.tsx"],
  templates: ["TemplatesPage.tsx"],
};

const web = (dir) => `./web/src/${dir}`;
// Imports run one way: views -> stores -> lib -> wire; the shared widgets
// know no area; an area reaches another only through its public entry.
const layerZones = [
  { target: web("lib"), from: [web("state"), web("components")], message: "lib is below the stores and the views." },
  { target: web("state"), from: web("components"), message: "The stores are below the views." },
  { target: web("components/ui"), from: Object.keys(AREAS).map((a) => web(`components/${a}`)), message: "The shared widgets know no area." },
  ...Object.entries(AREAS).map(([area, entries]) => ({
    target: `${web("components")}/!(${area}|ui)/**/*`,
    from: web(`components/${area}`),
    except: entries.map((file) => `./${file}`),
    message: `Another area imports ${area} only through ${entries.join(", ") || "nothing"}.`,
  })),
  ...Object.entries(AREAS).map(([area, entries]) => {
    const open = [...entries, ...(MOUNTED[area] ?? [])];
    return {
      target: web("*.{ts,tsx}"),
      from: web(`components/${area}`),
      except: open.map((file) => `./${file}`),
      message: `The start and the routes import ${area} only through ${open.join(", ") || "nothing"}.`,
    };
  }),
];

// The packages below the client: the wire records know neither the client
// nor the server, and the server knows nothing of the client.
const packageZones = [
  { target: "./packages/wire", from: ["./web", "./apps"], message: "The wire records import nothing of the client or the server." },
  { target: "./apps/server", from: "./web", message: "The server imports nothing of the client." },
];

// What a client module remembers between calls lives in its store, or in
// its one state object, `const state = moduleState(() => ({ … }))`
// (lib/moduleState.ts), which the tests put back after each test. Any other
// module-level value that a function changes is refused: reassigning a
// module-level binding, assigning to or deleting a property of one (at any
// depth), or calling a mutating method on one (push, splice, set, add,
// delete, clear, …). Left alone: what the module's own top level does while
// it loads, and a module-level WeakMap or WeakSet, a memo whose entries are
// reached only through objects a caller holds (so no test meets another's).
const MUTATING_METHODS = new Set([
  "push", "pop", "shift", "unshift", "splice", "sort", "reverse", "fill", "copyWithin", // arrays
  "set", "delete", "clear", "add", // maps and sets
]);
const STATE_MAKER = "moduleState";

const isCall = (node, name) => node?.type === "CallExpression" && node.callee.type === "Identifier" && node.callee.name === name;
const isWeak = (node) => node?.type === "NewExpression" && node.callee.type === "Identifier" && /^Weak(Map|Set)$/.test(node.callee.name);

/** The identifier a member chain (`a.b[c].d`, `a!.b`) starts from. */
function chainRoot(node) {
  let n = node;
  for (;;) {
    if (n?.type === "MemberExpression") n = n.object;
    else if (n?.type === "ChainExpression" || n?.type === "TSNonNullExpression" || n?.type === "TSAsExpression") n = n.expression;
    else return n?.type === "Identifier" ? n : null;
  }
}

const moduleStateRule = {
  meta: {
    type: "problem",
    messages: {
      mutated: "`{{name}}` is module state changed outside the module's state object: keep it in `const state = moduleState(() => ({ … }))` (lib/moduleState.ts) or in the store.",
      second: "A module has one state object: put these fields in the first `moduleState(…)`.",
    },
    schema: [],
  },
  create(context) {
    let stateObjects = 0;
    const inFunction = (node) => {
      for (let p = node.parent; p; p = p.parent) if (/Function/.test(p.type)) return true;
      return false;
    };
    /** The module-level variable an identifier names, or null (a local, a global, an import's own module's business). */
    const moduleVariable = (id) => {
      for (let scope = context.sourceCode.getScope(id); scope; scope = scope.upper) {
        const v = scope.set.get(id.name);
        if (v) return scope.type === "module" && v.defs.length > 0 ? v : null;
      }
      return null;
    };
    const exempt = (v) => {
      const def = v.defs[0];
      if (def.type !== "Variable" || def.parent.kind !== "const") return false;
      const init = def.node.init;
      return isCall(init, STATE_MAKER) || isWeak(init);
    };
    const check = (node, target, reassigns) => {
      if (!inFunction(node)) return;
      const id = target.type === "Identifier" ? target : chainRoot(target);
      if (!id) return;
      const v = moduleVariable(id);
      if (!v) return;
      // Reassigning an import is a type error already; an import's properties are its module's state.
      if (!reassigns && v.defs[0].type !== "ImportBinding" && exempt(v)) return;
      context.report({ node, messageId: "mutated", data: { name: id.name } });
    };
    return {
      "Program > VariableDeclaration > VariableDeclarator, Program > ExportNamedDeclaration > VariableDeclaration > VariableDeclarator"(node) {
        if (isCall(node.init, STATE_MAKER) && ++stateObjects > 1) context.report({ node, messageId: "second" });
      },
      AssignmentExpression(node) {
        check(node, node.left, node.left.type === "Identifier");
      },
      UpdateExpression(node) {
        check(node, node.argument, node.argument.type === "Identifier");
      },
      UnaryExpression(node) {
        if (node.operator === "delete") check(node, node.argument, false);
      },
      CallExpression(node) {
        const callee = node.callee;
        if (callee.type === "MemberExpression" && !callee.computed && MUTATING_METHODS.has(callee.property.name))
          check(node, callee.object, false);
      },
    };
  },
};

// Every failure a view shows goes through the one error line (ErrorLine in
// components/ui), which words it from the error itself: the server's issue
// texts, else its code with a line of advice, or that Tolvane can't be
// reached. A view that reads an error's `code`, `message` or `issues` to show
// it writes its own error line; comparing a code to decide what to do is fine.
// An error is a value named like one (e, err, error, failure, …Error), a
// catch clause's parameter, or the parameter of a `.catch` or of the failure
// callback of `.then`.
const ERROR_NAME = /^(e|ex|err|error|failure|reason)$|(Error|Err|Failure)$/;
const ERROR_FIELDS = new Set(["code", "message", "issues"]);
const COMPARE = new Set(["===", "!==", "==", "!="]);

const unwrap = (node) => {
  let n = node;
  while (n && (n.type === "TSAsExpression" || n.type === "TSNonNullExpression" || n.type === "TSTypeAssertion")) n = n.expression;
  return n;
};

function isFailureCallback(fn) {
  const call = fn.parent;
  if (call?.type !== "CallExpression" || call.callee.type !== "MemberExpression" || call.callee.property.type !== "Identifier") return false;
  const method = call.callee.property.name;
  return (method === "catch" && call.arguments[0] === fn) || (method === "then" && call.arguments[1] === fn);
}

function isErrorValue(context, node) {
  const id = unwrap(node);
  if (id?.type !== "Identifier") return false;
  if (ERROR_NAME.test(id.name)) return true;
  let scope = context.sourceCode.getScope(id);
  while (scope) {
    const variable = scope.set.get(id.name);
    if (variable) {
      return variable.defs.some(
        (def) => def.type === "CatchClause" || (def.type === "Parameter" && isFailureCallback(def.node)),
      );
    }
    scope = scope.upper;
  }
  return false;
}

const errorLineRule = {
  meta: {
    type: "problem",
    messages: {
      own: "Show a failure with <ErrorLine error={…} /> (components/ui), not by reading its `{{field}}`.",
    },
    schema: [],
  },
  create(context) {
    return {
      MemberExpression(node) {
        const field = node.computed
          ? node.property.type === "Literal" && typeof node.property.value === "string" ? node.property.value : null
          : node.property.name;
        if (!ERROR_FIELDS.has(field) || !isErrorValue(context, node.object)) return;
        const parent = node.parent;
        if (parent?.type === "BinaryExpression" && COMPARE.has(parent.operator)) return;
        context.report({ node, messageId: "own", data: { field } });
      },
    };
  },
};


// An import of one area by another (web/src/components/<area>/), checked
// against AREA_USES, the overlay host's dialogs and the areas' stores. The
// other import rules (import-x/no-restricted-paths with AREAS) say which
// modules of an area another may import at all.
const COMPONENTS = path.join(import.meta.dirname, "web/src/components");

/** The area and the path inside it of a file under web/src/components, or null. */
function areaOf(file) {
  const rel = path.relative(COMPONENTS, file);
  if (rel.startsWith("..") || path.isAbsolute(rel)) return null;
  const [area, ...rest] = rel.split(path.sep);
  return area in AREAS ? { area, inner: rest.join("/") } : null;
}

/** An import's file as written (relative ones only: the areas import each other so), without its extension. */
function importedFile(context, source) {
  if (typeof source !== "string" || !source.startsWith(".")) return null;
  return path.resolve(path.dirname(context.filename), source);
}

const stem = (inner) => inner.replace(/\.(tsx?|jsx?|mjs)$/, "");

const areaImportsRule = {
  meta: {
    type: "problem",
    messages: {
      direction:
        "The {{from}} area does not import {{to}}: areas meet one way only (AREA_USES in eslint.config.mjs). To open a dialog or panel of {{to}}, call openOverlay (state/overlays.ts).",
      store: "The store of {{to}} is its own: open its dialog or panel with openOverlay (state/overlays.ts).",
      hosted: "{{file}} is shown by the overlay host: open it with openOverlay (state/overlays.ts).",
    },
    schema: [],
  },
  create(context) {
    const from = areaOf(context.filename);
    if (!from) return {};
    const check = (node, source) => {
      const file = importedFile(context, source);
      const to = file && areaOf(file);
      if (!to || to.area === from.area) return;
      const inner = stem(to.inner);
      if (inner === "store") context.report({ node, messageId: "store", data: { to: to.area } });
      else if (!AREA_USES[from.area].includes(to.area))
        context.report({ node, messageId: "direction", data: { from: from.area, to: to.area } });
      else if (OVERLAY_VIEWS.some((v) => stem(v) === `${to.area}/${inner}`) && `${from.area}/${from.inner}` !== OVERLAY_HOST)
        context.report({ node, messageId: "hosted", data: { file: `${to.area}/${to.inner}` } });
    };
    return {
      ImportDeclaration: (node) => check(node, node.source.value),
      ExportNamedDeclaration: (node) => node.source && check(node, node.source.value),
      ExportAllDeclaration: (node) => check(node, node.source.value),
      ImportExpression: (node) => node.source.type === "Literal" && check(node, node.source.value),
    };
  },
};

const localPlugin = { rules: { "area-imports": areaImportsRule, "error-line": errorLineRule, "module-state": moduleStateRule } };

export default tseslint.config(
  {
    ignores: ["**/node_modules/", "**/dist/", "**/.test-build/", "build/", "apps/desktop/", "bench/", "tests/", "scripts/", "**/*.d.ts"],
  },
  js.configs.recommended,
  tseslint.configs.recommended,
  {
    files: ["web/**/*.{ts,tsx,js,mjs}", "packages/wire/**/*.ts", "apps/server/**/*.{ts,js,mjs}"],
    plugins: { "import-x": importX },
    languageOptions: {
      ecmaVersion: 2023,
      sourceType: "module",
      globals: { ...globals.node },
    },
    settings: {
      // Lets the import rules parse the TypeScript modules they follow.
      "import-x/extensions": [".ts", ".tsx", ".js", ".mjs"],
      "import-x/parsers": { "@typescript-eslint/parser": [".ts", ".tsx"] },
      "import-x/resolver-next": [
        createTypeScriptImportResolver({
          project: ["web/tsconfig.json", "apps/server/tsconfig.json", "packages/wire/tsconfig.json"],
          noWarnOnMultipleProjects: true,
        }),
      ],
    },
    rules: {
      // Imports run one way (views -> stores -> lib -> wire): a cycle, type-only
      // imports included, is an error.
      "import-x/no-cycle": ["error", { ignoreExternal: true, includeTypes: true }],
      "import-x/no-self-import": "error",
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_", varsIgnorePattern: "^_", caughtErrors: "none" }],
    },
  },
  {
    files: ["web/**/*.{ts,tsx}"],
    plugins: { "react-hooks": reactHooks },
    languageOptions: { globals: { ...globals.browser } },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      // useListEffect takes its request and dependencies as an effect does (a hook named
      // "…Effect" is checked as one).
      "react-hooks/exhaustive-deps": ["error", { additionalHooks: "^useListEffect$" }],
    },
  },
  {
    // Tests may wire layers and areas together; the rule binds the source.
    files: ["web/src/**/*.{ts,tsx}"],
    ignores: ["**/*.test.{ts,tsx}", "**/*.testdata.{ts,tsx}", "web/src/test/**"],
    plugins: { tolvane: localPlugin },
    rules: {
      "import-x/no-restricted-paths": ["error", { basePath: import.meta.dirname, zones: layerZones }],
      "tolvane/area-imports": "error",
    },
  },
  {
    files: ["packages/wire/**/*.ts", "apps/server/**/*.{ts,js,mjs}"],
    rules: {
      "import-x/no-restricted-paths": ["error", { basePath: import.meta.dirname, zones: packageZones }],
    },
  },
  {
    // The maker of the state objects keeps the list of their resets.
    files: ["web/src/**/*.{ts,tsx}"],
    ignores: ["**/*.test.{ts,tsx}", "**/*.testdata.{ts,tsx}", "web/src/test/**", "web/src/lib/moduleState.ts"],
    plugins: { tolvane: localPlugin },
    rules: { "tolvane/module-state": "error" },
  },
  {
    files: ["web/src/components/**/*.{ts,tsx}"],
    ignores: ["**/*.test.{ts,tsx}", "web/src/components/ui/ErrorLine.tsx"],
    plugins: { tolvane: localPlugin },
    rules: { "tolvane/error-line": "error" },
  },
  {
    // Tests read answer bodies of any shape.
    files: ["**/test/**", "**/e2e/**", "**/*.test.{ts,tsx}"],
    rules: { "@typescript-eslint/no-explicit-any": "off" },
  },
  {
    // The service worker runs in its own global scope.
    files: ["web/public/sw.js"],
    languageOptions: { globals: { ...globals.serviceworker } },
  },
);
