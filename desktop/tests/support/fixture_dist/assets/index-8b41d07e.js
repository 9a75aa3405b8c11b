import { preload } from "./runtime-3f2a9c1d.js";
const root = document.getElementById("root");
root.textContent = "Velmora";
preload("über", () => import("./über-1a2b3c4d.js"));
