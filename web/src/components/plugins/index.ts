export { PLUGIN_POLL_MS, PLUGIN_POLL_MAX_MS, PLUGIN_STATUS, type PluginStatusLook } from "./status";
export { PluginStatusPill } from "./PluginStatusPill";
export { usePluginPolling } from "./usePluginPolling";
export { PluginConnect, SIGN_IN_HINT, type PluginConnectProps } from "./PluginConnect";
export { PluginsLibrary } from "./PluginsLibrary";
export { PluginsSection, type PluginsSectionProps } from "./PluginsSection";
