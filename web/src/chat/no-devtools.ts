// Stands in for the structured-reply runtime's development inspector, which would load code from
// the network: the page never shows it.
export function OpenUIDevtools(): null {
  return null;
}
