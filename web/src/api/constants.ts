export const SERVICE_BASE = "zorls-api://localhost";
export const AGENTS_PREFIX = "/api/v1/zorls";
export const LIBRARY_PREFIX = "/api/v1/library";
export const AUTH_PREFIX = "/api/auth";
export const API_PREFIX = "/api/v1";

export const REQUEST_TIMEOUT_MS = 65_000;
export const UPLOAD_TIMEOUT_MS = 300_000;
export const LARGEST_JSON_BODY = 1_048_576;
export const ERROR_CODE = /^[a-z][a-z0-9_]{0,80}$/;
export const DEFAULT_RETRY_SECONDS = 60;
export const MIN_RETRY_SECONDS = 1;
export const MAX_RETRY_SECONDS = 3_600;

/** One URI-encoded path segment or query value. */
export const enc = (value: string | number) => encodeURIComponent(String(value));
