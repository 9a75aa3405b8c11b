// The computer page's power state, watched while the page shows an agent with a computer.
import { useEffect, useRef, useState } from "react";
import { INITIAL_POWER, watchPower, type PowerState, type PowerWatch } from "./power";

export interface Power extends PowerState {
  ask: () => void;
  act: (operation: "start" | "stop") => void;
}

export function usePower(zorlId: string, enabled: boolean): Power {
  const [state, setState] = useState<PowerState>(INITIAL_POWER);
  const watch = useRef<PowerWatch | null>(null);
  useEffect(() => {
    setState(INITIAL_POWER);
    if (!enabled) return;
    const current = watchPower(zorlId, setState);
    watch.current = current;
    return () => {
      current.stop();
      if (watch.current === current) watch.current = null;
    };
  }, [zorlId, enabled]);
  return {
    ...state,
    ask: () => watch.current?.ask(),
    act: (operation) => void watch.current?.act(operation),
  };
}
