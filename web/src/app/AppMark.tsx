/** The program's mark (web/public/velmora.svg, also the window and desktop entry icon). */
export function AppMark({ size = 32, className = "" }: { size?: number; className?: string }) {
  return <img src="/velmora.svg" width={size} height={size} alt="" aria-hidden="true" draggable={false} className={`shrink-0 ${className}`} />;
}
