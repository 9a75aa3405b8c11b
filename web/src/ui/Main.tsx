// The page's one main area. Each screen draws its content in `Main`: the signed-in frame around
// every page inside it, a page of its own (sign-in, a legal text) around itself; inside another
// `Main` it adds nothing, so a screen shown in both places never has two.
import { createContext, useContext, type ReactNode, type Ref } from "react";

const Inside = createContext(false);

export interface MainProps {
  children: ReactNode;
  className?: string;
  ref?: Ref<HTMLElement>;
}

export function Main({ children, className = "", ref }: MainProps) {
  const inside = useContext(Inside);
  if (inside) return <>{children}</>;
  return (
    // Focusable by script only: the skip link and a page without a heading take the focus here.
    <main ref={ref} id="content" tabIndex={-1} className={`outline-none ${className}`}>
      <Inside.Provider value>{children}</Inside.Provider>
    </main>
  );
}
