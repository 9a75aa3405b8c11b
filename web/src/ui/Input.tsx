// The page's text fields. Inside a `Field` they take its label, hint and invalid state.
import type { ComponentProps } from "react";
import { Field } from "@base-ui/react/field";
import { FIELD } from "./classes";

export interface InputProps extends Omit<ComponentProps<"input">, "className"> {
  /** Extra layout classes (width, a monospace font); never colours. */
  className?: string;
}

/** A one-line text field. */
export function Input({ className = "", ...props }: InputProps) {
  return <Field.Control {...props} className={`${FIELD} ${className}`} />;
}

export interface TextAreaProps extends Omit<ComponentProps<"textarea">, "className"> {
  /** Extra layout classes (a least height); never colours. */
  className?: string;
}

/** A text field of several lines. */
export function TextArea({ className = "", ...props }: TextAreaProps) {
  return <Field.Control render={<textarea {...props} className={`${FIELD} ${className}`} />} />;
}
