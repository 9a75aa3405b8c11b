// A group of controls under one label (a row of colours, a set of choices).
import type { ReactNode } from "react";
import { FIELD_LABEL } from "./classes";

export interface FieldsetProps {
  legend: ReactNode;
  children: ReactNode;
  /** "row" lays the controls side by side; "column" (the default) one under another. */
  layout?: "row" | "column";
  className?: string;
}

export function Fieldset({ legend, children, layout = "column", className = "" }: FieldsetProps) {
  return (
    <fieldset className={`flex text-sm ${layout === "row" ? "flex-wrap items-center gap-2" : "flex-col gap-1"} ${className}`}>
      <legend className={`mb-1 ${FIELD_LABEL}`}>{legend}</legend>
      {children}
    </fieldset>
  );
}
