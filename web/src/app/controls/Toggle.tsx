import { Switch } from "@base-ui/react/switch";

/** A labelled on/off switch. */
export function Toggle({
  label,
  checked,
  disabled,
  onChange,
}: {
  label: string;
  checked: boolean;
  disabled?: boolean;
  onChange: (next: boolean) => void;
}) {
  return (
    <label className={`flex items-center justify-between gap-4 text-sm ${disabled ? "opacity-60" : ""}`}>
      <span>{label}</span>
      <Switch.Root
        checked={checked}
        disabled={disabled}
        onCheckedChange={(next) => onChange(next)}
        className="relative inline-flex h-5 w-9 shrink-0 items-center rounded-full bg-zinc-300 transition-colors data-[checked]:bg-indigo-600 dark:bg-zinc-700"
      >
        <Switch.Thumb className="ml-0.5 size-4 rounded-full bg-white shadow transition-transform data-[checked]:translate-x-4" />
      </Switch.Root>
    </label>
  );
}
