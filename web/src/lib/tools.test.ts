import { describe, expect, it } from "vitest";
import { isComputerTool, toolLabel } from "./tools";

describe("toolLabel", () => {
  const cases: [string, string, boolean][] = [
    ["memory_read", "Read notes", true],
    ["mcp__computer__left_click", "Clicked", true],
    ["mcp__my_tool_server__screenshot", "Looked at the screen", true],
    ["tolvane_memory_read", "Read notes", true],
    ["tolvane.delegate_task", "Delegated a task", true],
    ["mcp__tolvane__memory_search", "Searched notes", true],
    ["apps.COMPOSIO_SEARCH_TOOLS", "Looked up app tools", true],
    ["mcp__apps__apps_COMPOSIO_MULTI_EXECUTE_TOOL", "Used connected apps", true],
    ["ToolSearch", "Looked up tools", true],
    // Exact and case-sensitive; only one prefix of each kind is stripped.
    ["Memory_Read", "Memory_Read", false],
    ["tolvane_tolvane_memory_read", "tolvane_memory_read", false],
    ["mcp__github__create_issue", "create_issue", false],
    ["Bash", "Bash", false],
    // Names of the object prototype are no labels.
    ["constructor", "constructor", false],
    ["toString", "toString", false],
    ["__proto__", "__proto__", false],
  ];
  it.each(cases)("%s -> %s (builtin %s)", (name, label, builtin) => {
    expect(toolLabel(name)).toEqual({ label, builtin });
  });
});

describe("isComputerTool", () => {
  const cases: [string, boolean][] = [
    ["mcp__computer__screenshot", true],
    ["computer.click", true],
    ["computer_type_text", true],
    ["computer", false],
    ["computers_list", false],
    ["mcp__my_computer__click", false],
    ["use_computer_now", false],
    ["screenshot", false],
  ];
  it.each(cases)("%s -> %s", (name, result) => {
    expect(isComputerTool(name)).toBe(result);
  });
});
