export const greeting = "Grüße aus dem Chunk — ünïcödé";
