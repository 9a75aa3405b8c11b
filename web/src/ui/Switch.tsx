// An on/off switch with its label. The label stands beside it, or only names it for assistive
// technology (`hideLabel`) where a row already says what it switches.
import type { ReactNode } from "react";
import { Switch as BaseSwitch } from "@base-ui/react/switch";

export interface SwitchProps {
  label: string;
  checked: boolean;
  onChange: (on: boolean) => void;
  disabled?: boolean;
  /** A line under the label. */
  description?: ReactNode;
  /** The label names the switch without being shown. */
  hideLabel?: boolean;
  testId?: string;
}

export function Switch({ label, checked, onChange, disabled = false, description, hideLabel = false, testId }: SwitchProps) {
  const control = (
    <BaseSwitch.Root
      checked={checked}
      disabled={disabled}
      onCheckedChange={(on) => onChange(on)}
      aria-label={hideLabel ? label : undefined}
      data-testid={testId}
      className="relative inline-flex h-5 w-9 shrink-0 items-center rounded-full bg-zinc-400 transition-colors focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-indigo-500 data-[checked]:bg-indigo-600 data-[disabled]:cursor-not-allowed data-[disabled]:opacity-50 dark:bg-zinc-600"
    >
      <BaseSwitch.Thumb className="ml-0.5 size-4 rounded-full bg-white shadow transition-transform data-[checked]:translate-x-4" />
    </BaseSwitch.Root>
  );
  if (hideLabel) return control;
  return (
    <label className={`flex items-center justify-between gap-4 text-sm ${disabled ? "opacity-60" : ""}`}>
      <span className="flex min-w-0 flex-col">
        <span>{label}</span>
        {description ? <span className="text-xs text-zinc-600 dark:text-zinc-400">{description}</span> : null}
      </span>
      {control}
    </label>
  );
}
