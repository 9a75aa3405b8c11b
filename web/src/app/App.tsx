import { useState } from "react";
import { createBrowserRouter, RouterProvider } from "react-router";
import { isDesktop } from "../desktop/bridge";
import { buildRoutes } from "./routes";

export function App() {
  const [router] = useState(() => createBrowserRouter(buildRoutes(isDesktop())));
  return <RouterProvider router={router} />;
}
