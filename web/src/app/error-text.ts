import { useTranslation } from "react-i18next";
import { RateLimitError, codeOf } from "../api/errors";

/**
 * The text for a failure: the namespace's own text for its code when it has one, else the common
 * one, else the generic text. A rate limit says how long to wait.
 */
export function useErrorText(namespace = "common"): (failure: unknown) => string {
  const { t } = useTranslation([namespace, "common"]);
  return (failure) => {
    const code = codeOf(failure);
    if (failure instanceof RateLimitError) return t("common:errors.rateLimitedFor", { count: failure.seconds });
    const generic = t("common:errors.generic");
    const common = t(`common:errors.${code}`, { defaultValue: generic });
    return namespace === "common" ? common : t(`${namespace}:errors.${code}`, { defaultValue: common });
  };
}
