// Where a signed-out-only page sends the user once signed in, when the page itself decides it
// (sign-up goes on to the first steps); otherwise the guard uses the remembered path.
import { create } from "zustand";

export const useAfterSignIn = create<{ path: string | null }>(() => ({ path: null }));

export function setAfterSignIn(path: string | null): void {
  useAfterSignIn.setState({ path });
}
