import type { KestaTemplateSummary } from "@tolvane/wire";
import { useApp } from "../../state/useApp";
import { missingService, type Service } from "./services";

/** `missingService` over the store's key statuses, so it follows every saved key. */
export function useMissingService(template: Pick<KestaTemplateSummary, "requires"> | null | undefined): Service | null {
  const secrets = useApp((s) => s.secrets);
  return missingService(template, secrets);
}
