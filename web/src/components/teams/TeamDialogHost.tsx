import { useTeamDialog } from "./store";
import { TeamDialog } from "./TeamDialog";

/** Shows the Teams dialog while the store holds a mode; a mode of another kind opens it anew. */
export function TeamDialogHost() {
  const mode = useTeamDialog((s) => s.mode);
  const close = useTeamDialog((s) => s.close);
  if (!mode) return null;
  return <TeamDialog key={mode.kind} mode={mode} onClose={close} />;
}
