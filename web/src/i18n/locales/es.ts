// Textos en español, un objeto por espacio de nombres.
import type en from "./en";
import agentTexts from "./agents-es";
import remote from "../../remote/locales/es";
import browser from "../../browser/locales/es";
import chatTexts from "./chat-es";

const es: typeof en = {
  ...agentTexts,
  ...chatTexts,
  remote,
  browser,
  common: {
    loading: "Cargando…",
    retry: "Reintentar",
    close: "Cerrar",
    errors: {
      generic: "Algo ha fallado. Inténtalo de nuevo.",
      service_unavailable: "Velmora no está disponible en este momento.",
      upgrade_required: "Hay que actualizar esta versión de Velmora para poder cargar esto.",
      rate_limited: "Demasiadas solicitudes. Inténtalo de nuevo en un momento.",
      unauthorized: "El correo electrónico o la contraseña no son correctos.",
    },
  },
  nav: {
    toggleSidebar: "Mostrar u ocultar la barra lateral",
    signOut: "Cerrar sesión",
  },
  auth: {
    signInTitle: "Inicia sesión en Velmora",
    email: "Correo electrónico",
    password: "Contraseña",
    signIn: "Iniciar sesión",
    signingIn: "Iniciando sesión…",
  },
  desktop: {
    offline: "Sin conexión con Velmora. Reintentando…",
    update: {
      requiredTitle: "Actualización necesaria",
      requiredText: "Esta versión de Velmora ya no es compatible. Actualiza a la versión {{version}} o posterior para continuar.",
      available: "La versión {{version}} está disponible.",
      install: "Actualizar",
      downloading: "Descargando la actualización…",
      checkAgain: "Comprobar de nuevo",
      latest: "la versión más reciente",
    },
    quick: {
      signedOut: "Inicia sesión en Velmora para enviar tareas.",
      openApp: "Abrir Velmora",
    },
    notFound: "Esta página no existe.",
    goHome: "Ir a la página de inicio",
    bootError: "Velmora no pudo iniciar su interfaz. Reinicia el programa para intentarlo de nuevo.",
  },
};

export default es;
