// Following the service's event sequence for a live view: stale events are dropped, and the view
// starts over whenever the user signs out, so a later account never inherits the old sequence.
import { onSignedOut } from "./session";
import { sequenceGate, subscribeServiceEvents, type ServiceEvent } from "./service-events";

export function followLiveEvents(onEvent: (event: ServiceEvent) => void, onReset: () => void): () => void {
  const gate = sequenceGate();
  const unsubscribe = subscribeServiceEvents((event) => {
    if (gate.accept(event)) onEvent(event);
  });
  const stopWatching = onSignedOut(() => {
    gate.reset();
    onReset();
  });
  return () => {
    unsubscribe();
    stopWatching();
  };
}
