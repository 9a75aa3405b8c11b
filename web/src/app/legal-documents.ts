/** The service's legal documents, each at "/legal/" + its name. */
export const DOCUMENTS = ["terms", "privacy", "acceptable-use"] as const;
