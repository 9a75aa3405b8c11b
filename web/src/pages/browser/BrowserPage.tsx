// The route "/browser": the embedded browser over the page's main area.
import { BrowserView } from "../../browser/BrowserView";

export default function BrowserPage() {
  return (
    <div className="h-full" data-testid="browser">
      <BrowserView />
    </div>
  );
}
