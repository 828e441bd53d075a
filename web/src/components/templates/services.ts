// The outside services a template may need a key for, and where the
// template's skills come from.
import type { KestaTemplateSummary, SecretName, SecretStatus, TemplateService } from "@tolvane/wire";

export type Service = TemplateService;

export interface ServiceInfo {
  label: string;
  secret: SecretName;
  /** Where the person gets a key; treg's is its site's root with the path "/", which the shell's allow-list admits. */
  keyPage: string;
  host: string;
  text: string;
}

export const SERVICES: Readonly<Record<Service, ServiceInfo>> = {
  treg: {
    label: "treg",
    secret: "TREG_API_KEY",
    keyPage: "https://treg.io/",
    host: "treg.io",
    text: "Lead research and outbound agents use treg for live lead data: enrichment, buying signals, SEO and social.",
  },
  vapi: {
    label: "Vapi",
    secret: "VAPI_API_KEY",
    keyPage: "https://dashboard.vapi.ai/",
    host: "dashboard.vapi.ai",
    text: "Voice agents use Vapi to place outbound calls and log each call's details. Use a private API key.",
  },
};

/** An agent needs a service when one of its skill references begins with the service's prefix. */
export const SERVICE_SKILLS: Readonly<Record<Service, string>> = {
  treg: "treg-io/treg/",
  vapi: "VapiAI/skills/",
};

/** The public skills registry the templates' skill references name. */
export const SKILLS_REGISTRY = { host: "skills.sh", url: "https://skills.sh" } as const;

const isService = (s: unknown): s is Service => typeof s === "string" && Object.hasOwn(SERVICES, s);

/**
 * The first service the template requires whose key is not configured
 * (whatever the key's source); null when none is missing.
 */
export function missingService(
  template: Pick<KestaTemplateSummary, "requires"> | null | undefined,
  secrets: readonly SecretStatus[],
): Service | null {
  for (const service of template?.requires ?? []) {
    if (!isService(service)) continue;
    const name = SERVICES[service].secret;
    if (!secrets.some((s) => s.name === name && s.configured)) return service;
  }
  return null;
}

/**
 * What an import needs: the whole template for the whole kesta; for one
 * agent, the template with only the services that agent's skills use.
 */
export function needsOf(template: KestaTemplateSummary, agentKey: string | null): KestaTemplateSummary {
  if (agentKey === null) return template;
  const agent = template.agents.find((a) => a.key === agentKey);
  const refs = agent?.skills ?? [];
  return {
    ...template,
    requires: (template.requires ?? []).filter(
      (service) => isService(service) && refs.some((ref) => ref.startsWith(SERVICE_SKILLS[service])),
    ),
  };
}
