// Etiquetas en español de lo que el programa y el servicio dicen en sus propios términos: las
// acciones para las que se pide permiso y las cifras de la página de operaciones.
import type en from "../en/labels";

const es: typeof en = {
  zorls: {
    pack: { pick: "Elegir un archivo de paquete…", none: "Ningún archivo elegido" },
  },
  common: {
    errors: { invalid_answer: "Velmora envió una respuesta que la página no pudo leer. Vuelve a intentarlo en un momento." },
  },
  remote: {
    control: { off: "El control se toma y se devuelve mientras el ordenador está encendido." },
    errors: { invalid_answer: "Velmora envió una respuesta que la página no pudo leer. Vuelve a intentarlo en un momento." },
  },
  providers: {
    check: { notNow: "No se pudo comprobar ahora: {{reason}} Sigue valiendo su última comprobación." },
    errors: { invalid_answer: "Velmora envió una respuesta que la página no pudo leer. Vuelve a intentarlo en un momento." },
  },
  workspace: {
    none: { switchOn: "Encender el ordenador de {{name}}" },
    emptyStates: {
      folder: { title: "Esta carpeta está vacía", drop: "Suelta archivos aquí para subirlos.", text: "Lo que el Zorl guarde aquí aparecerá en esta lista." },
      trash: { title: "La papelera está vacía", text: "Lo que borras espera aquí antes de irse para siempre." },
      noMatch: { title: "No hay coincidencias", text: "Prueba con otras palabras o borra la búsqueda." },
    },
    errors: { invalid_answer: "Velmora envió una respuesta que la página no pudo leer. Inténtalo de nuevo." },
  },
  group: {
    errors: { invalid_answer: "Velmora envió una respuesta que la página no pudo leer. No se ha perdido nada: vuelve a intentarlo en un momento." },
  },
  chat: {
    errors: { invalid_answer: "Velmora envió una respuesta que la página no pudo leer. No se ha perdido nada: vuelve a intentarlo en un momento." },
  },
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
