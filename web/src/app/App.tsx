import { useEffect, useState } from "react";
import { createBrowserRouter, RouterProvider } from "react-router";
import { isDesktop } from "../desktop/bridge";
import { afterNextFrame } from "./after-frame";
import { buildRoutes, preloadFrame } from "./routes";

export function App() {
  const [router] = useState(() => createBrowserRouter(buildRoutes(isDesktop())));
  // The frame's module once the first frame is painted, while the sign-in state is still asked for.
  useEffect(() => afterNextFrame(preloadFrame), []);
  return <RouterProvider router={router} />;
}
