// Labels of the tools that bots call, for activity chips and spoken progress.

/** Words for a bare tool name. The names from `screenshot` on are the tools of a bot's computer. */
export const TOOL_LABELS: Readonly<Record<string, string>> = Object.freeze({
  memory_append: "Saved to notes",
  memory_write: "Updated notes",
  memory_read: "Read notes",
  memory_search: "Searched notes",
  skill_list: "Checked skills",
  skill_read: "Read a skill",
  skill_propose: "Proposed a skill",
  delegate_task: "Delegated a task",
  list_team: "Checked the team",
  post_to_channel: "Posted to a channel",
  propose_routine: "Proposed a routine",
  COMPOSIO_MULTI_EXECUTE_TOOL: "Used connected apps",
  COMPOSIO_SEARCH_TOOLS: "Looked up app tools",
  COMPOSIO_MANAGE_CONNECTIONS: "Checked app connections",
  ToolSearch: "Looked up tools",
  screenshot: "Looked at the screen",
  get_screen_size: "Checked the screen size",
  zoom: "Zoomed in on the screen",
  click: "Clicked",
  left_click: "Clicked",
  double_click: "Double-clicked",
  right_click: "Right-clicked",
  move_cursor: "Moved the pointer",
  mouse_move: "Moved the pointer",
  drag: "Dragged",
  left_click_drag: "Dragged",
  type_text: "Typed",
  type: "Typed",
  press_key: "Pressed keys",
  hotkey: "Pressed keys",
  scroll: "Scrolled",
  open_url: "Opened a web page",
  launch_app: "Opened an app",
  open_application: "Opened an app",
  run_command: "Ran a command on its computer",
  wait: "Waited for the screen",
});

/** Tools of a bot's computer, by the prefix of their name. */
export const COMPUTER_TOOL = /^mcp__computer__|^computer[._]/;

/** One tool-server prefix "mcp__<server>__"; the server's name may hold single underscores. */
const SERVER_PREFIX = /^mcp__[^_]+(?:_[^_]+)*?__/;
/** The product's and the connected apps' own prefixes. */
const OWN_PREFIX = /^(?:tolvane|apps)[._]/;

export function isComputerTool(name: string): boolean {
  return COMPUTER_TOOL.test(name);
}

/** The label of a tool call; `builtin` tells whether the bare name has words of its own. */
export function toolLabel(name: string): { label: string; builtin: boolean } {
  const bare = name.replace(SERVER_PREFIX, "").replace(OWN_PREFIX, "");
  if (Object.hasOwn(TOOL_LABELS, bare)) return { label: TOOL_LABELS[bare]!, builtin: true };
  return { label: bare, builtin: false };
}
