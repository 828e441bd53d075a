// The client's real start sequence, with the open overlays and
// `startApp` and the API client put on window so a browser test can read and drive them.
import { api } from "../../src/lib/api";
import { boot, startApp } from "../../src/boot";
import { overlay } from "../../src/state/overlays";

const tvnFrame = { api, overlay, startApp };

declare global {
  interface Window {
    tvnFrame: typeof tvnFrame;
  }
}

window.tvnFrame = tvnFrame;
void boot();
