import { ERROR_CODE } from "./constants";

/**
 * The code of a success whose body cannot be read: the service was reached, so the page does not
 * say it is not reachable.
 */
export const INVALID_ANSWER = "invalid_answer";

/** The agents client's rate-limit error: wait `seconds` before asking again. */
export class RateLimitError extends Error {
  readonly seconds: number;
  constructor(seconds: number) {
    super("rate_limited");
    this.name = "RateLimitError";
    this.seconds = seconds;
  }
}

/** The account client's error. */
export class ApiError extends Error {
  readonly code: string;
  readonly status: number;
  readonly details: Record<string, unknown>;
  constructor(code: string, status: number, details: Record<string, unknown> = {}) {
    super(code);
    this.name = "ApiError";
    this.code = code;
    this.status = status;
    this.details = details;
  }
}

export function isErrorCode(value: unknown): value is string {
  return typeof value === "string" && ERROR_CODE.test(value);
}

/** The code of anything either client rejected with. */
export function codeOf(error: unknown): string {
  if (error instanceof ApiError) return error.code;
  if (error instanceof Error && isErrorCode(error.message)) return error.message;
  if (isErrorCode(error)) return error;
  return "service_unavailable";
}
