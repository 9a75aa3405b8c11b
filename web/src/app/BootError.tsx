import { AppMark } from "./AppMark";
import { Button } from "../ui/Button";

// Shown when the texts could not be loaded: no translations are available, so it is plain English.
export function BootError() {
  return (
    <div role="alert" className="flex h-full flex-col items-center justify-center gap-4 p-8 text-center">
      <AppMark size={56} />
      <p className="max-w-sm">Velmora could not start its interface. Try again, or restart the program.</p>
      <Button variant="primary" onClick={() => window.location.reload()}>
        Try again
      </Button>
    </div>
  );
}
