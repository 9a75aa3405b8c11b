// Etiquetas en español de lo que el programa y el servicio dicen en sus propios términos: las
// acciones para las que se pide permiso y las cifras de la página de operaciones.
import type en from "../en/labels";

const es: typeof en = {
  local: {
    approvalDetails: {
      click: "Pulsar «{{label}}»",
      fill: "Escribir «{{value}}» en {{label}}",
      select: "Elegir «{{value}}» en {{label}}",
      keys: "Pulsar {{keys}}",
      username: "Rellenar el usuario en «{{label}}»",
      password: "Rellenar la contraseña en «{{label}}»",
    },
  },
  ops: {
    names: {
      agents: "Zorls",
      running: "Trabajando",
      queued: "En cola",
      tasks_today: "Tareas de hoy",
      computers: "Ordenadores",
      free: "Libres",
      busy: "Ocupados",
    },
  },
};

export default es;
