// The board's TaskCard, counted: the bench build puts this module in place of
// the board's "./TaskCard", so each render of a card adds one to
// `window.cardRenders`. The wrapper is memoised like the card itself.
import { memo } from "react";
import { TaskCard as Real, type TaskCardProps } from "../../../web/src/components/missions/TaskCard.tsx";
export { TASK_DRAG_TYPE, startTaskDrag } from "../../../web/src/components/missions/TaskCard.tsx";

declare global {
  interface Window {
    cardRenders: number;
  }
}
window.cardRenders = 0;

export const TaskCard = memo(function CountedTaskCard(props: TaskCardProps) {
  window.cardRenders++;
  return <Real {...props} />;
});
