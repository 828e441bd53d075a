// The client's real start sequence, with the open-from-anywhere stores and
// `startApp` and the API client put on window so a browser test can read and drive them.
import { api } from "../../src/lib/api";
import { boot, startApp } from "../../src/boot";
import { useSettingsModal } from "../../src/components/settings/store";
import { useTeamDialog } from "../../src/components/teams/store";

const tvnFrame = { api, useSettingsModal, useTeamDialog, startApp };

declare global {
  interface Window {
    tvnFrame: typeof tvnFrame;
  }
}

window.tvnFrame = tvnFrame;
void boot();
