// Shown when the texts could not be loaded: no translations are available, so it is plain English.
export function BootError() {
  return (
    <div role="alert" className="flex h-full items-center justify-center p-8 text-center">
      <p>Velmora could not start its interface. Restart the program to try again.</p>
    </div>
  );
}
