const ROUTE = /^\/(?!\/)[\w\-./?=&%~]*$/;

/** Whether a route that came from the native side may be navigated to. */
export function isSafeRoute(route: unknown): route is string {
  return typeof route === "string" && ROUTE.test(route) && !route.includes("..");
}
