import type { Draft } from "./draft";

/** What a draft-bound section receives: the draft and a way to change some of its fields. */
export interface SectionProps {
  draft: Draft;
  change: (fields: Partial<Draft>) => void;
}
