// A labelled form field: the label above its control, a hint under it, and the error that marks
// it. The control is one of the kit's (`Input`, `TextArea`, `Select`) or any element inside the
// label; a hint and an error are tied to the control for assistive technology.
import type { ReactNode } from "react";
import { Field as BaseField } from "@base-ui/react/field";
import { FIELD_LABEL } from "./classes";
import { ErrorNote } from "./ErrorNote";

export interface FieldProps {
  label: ReactNode;
  children: ReactNode;
  /** A line under the control that says what to enter. */
  hint?: ReactNode;
  /** Why the value is not accepted; marks the field invalid while set. */
  error?: ReactNode;
  /** Marks the field invalid without a message of its own (a form's message says why). */
  invalid?: boolean;
  disabled?: boolean;
  /** Extra layout classes of the whole field. */
  className?: string;
  testId?: string;
}

export function Field({ label, children, hint, error, invalid = false, disabled, className = "", testId }: FieldProps) {
  return (
    <BaseField.Root invalid={invalid || Boolean(error)} disabled={disabled} className={`flex flex-col gap-1 ${className}`} data-testid={testId}>
      <BaseField.Label className={`flex flex-col gap-1 ${FIELD_LABEL}`}>
        <span>{label}</span>
        {children}
      </BaseField.Label>
      {hint ? <BaseField.Description className="text-xs text-zinc-600 dark:text-zinc-400">{hint}</BaseField.Description> : null}
      {error ? (
        <BaseField.Error match render={<div />}>
          <ErrorNote>{error}</ErrorNote>
        </BaseField.Error>
      ) : null}
    </BaseField.Root>
  );
}
