// Textos en español del espacio de nombres "browser": la página del navegador integrado.
import type en from "./en";

const es: typeof en = {
  title: "Navegador",
  tabs: "Pestañas",
  newTab: "Nueva pestaña",
  closeTab: "Cerrar {{title}}",
  loading: "Cargando",
  openedBy: "Abierta por {{name}}",
  agentTab: "Abierta por un Zorl",
  sharedTab: "Compartida con el Companion",
  back: "Atrás",
  forward: "Adelante",
  reload: "Recargar",
  stop: "Detener la carga",
  address: "Dirección",
  addressPlaceholder: "Busca o escribe una dirección",
  share: "Compartir esta pestaña con el Companion",
  unshare: "Compartida con el Companion: pulsa para dejar de compartir",
  openSystem: "Abrir en el navegador del sistema",
  nothingOpen: "Nada abierto",
  nothingOpenText: "Abre una pestaña nueva y escribe una dirección, o sigue un enlace del trabajo de un Zorl para verlo aquí.",
};

export default es;
