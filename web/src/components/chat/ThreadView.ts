// Which conversation a message row is shown in. The chat view provides it;
// rows rendered anywhere else see a bot conversation with no owner.
import { createContext, useContext } from "react";
import type { ThreadOwnerKind } from "@tolvane/wire";

export interface ThreadViewValue {
  kind: ThreadOwnerKind;
  /** The owning bot's or channel's id; empty while the thread is unknown. */
  ownerId: string;
}

export const NO_THREAD_VIEW: ThreadViewValue = Object.freeze({ kind: "bot", ownerId: "" });

export const ThreadView = createContext<ThreadViewValue>(NO_THREAD_VIEW);

export function useThreadView(): ThreadViewValue {
  return useContext(ThreadView);
}
