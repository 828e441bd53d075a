// A message's card, from the cards area, inside its own failure boundary.
import { AreaBoundary } from "../ui/AreaBoundary";
import type { Card, Message } from "@tolvane/wire";
import { CardView as CardsView } from "../cards/CardView";

export interface CardViewProps {
  message: Message;
  card: Card;
}

/** The card views; a card that fails to render shows the failure line in its place. */
export function CardView(props: CardViewProps) {
  return (
    <AreaBoundary area="card" resetKeys={[props.message, props.card]}>
      <CardsView {...props} />
    </AreaBoundary>
  );
}
