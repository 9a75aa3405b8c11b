import { Suspense, useState, type ReactNode } from "react";
import { createBrowserRouter, RouterProvider } from "react-router";
import { Root } from "./Root";
import { Frame } from "./Frame";
import { RequireSignIn, SignedOutOnly } from "./guards";
import { RouteError } from "./RouteError";
import { Spinner } from "./Spinner";
import { lazyPage } from "./lazy";

const Home = lazyPage(() => import("../pages/Home"));
const Login = lazyPage(() => import("../pages/Login"));
const Quick = lazyPage(() => import("../pages/Quick"));
const NotFound = lazyPage(() => import("../pages/NotFound"));
const LocalAgent = lazyPage(() => import("../pages/local/LocalAgentPage"));
const Providers = lazyPage(() => import("../pages/providers/ProvidersPage"));

const page = (element: ReactNode) => <Suspense fallback={<Spinner />}>{element}</Suspense>;

export const routes = [
  {
    element: <Root />,
    errorElement: <RouteError />,
    children: [
      { path: "/login", element: <SignedOutOnly>{page(<Login />)}</SignedOutOnly> },
      { path: "/quick", element: page(<Quick />) },
      {
        element: (
          <RequireSignIn>
            <Frame />
          </RequireSignIn>
        ),
        children: [
          { path: "/", element: page(<Home />) },
          { path: "/companion/:id?", element: page(<LocalAgent />) },
          { path: "/settings/providers", element: page(<Providers />) },
        ],
      },
      { path: "*", element: page(<NotFound />) },
    ],
  },
];

export function App() {
  const [router] = useState(() => createBrowserRouter(routes));
  return <RouterProvider router={router} />;
}
