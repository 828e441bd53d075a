import type { EngineStatusWire, ModelSelection } from "@tolvane/wire";

/**
 * The model a new bot starts on: the first ready engine that has models,
 * with its default model or else its first one; null when there is none.
 */
export function defaultModel(engines: readonly EngineStatusWire[]): ModelSelection | null {
  const engine = engines.find((e) => e.availability === "ready" && e.models.length > 0);
  if (!engine) return null;
  const model = engine.models.find((m) => m.default) ?? engine.models[0];
  return { engineId: engine.id, model: model.id };
}
