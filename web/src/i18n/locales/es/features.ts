// Textos en español de las funciones más recientes de las páginas de agentes.
import type en from "../en/features";

const es: typeof en = {
  remote: {
    page: { full: "Abrir la página del ordenador" },
  },
  providers: {
    picker: { later: "Elegir más tarde" },
  },
  zorls: {
    new: { model: "Modelo" },
  },
  local: {
    tools: { own: "Sus herramientas" },
  },
  panel: {
    routines: {
      edit: "Editar",
      prompt: "Lo que hace cada vez",
      every: "Cada",
      interval: "Intervalo",
      unit: "Unidad",
      units: { minutes: "minutos", hours: "horas", days: "días" },
    },
  },
  chat: {
    computerTab: "Ordenador",
    earlier: {
      load: "Mensajes anteriores",
      loading: "Cargando mensajes anteriores…",
      failed: "No se pudieron cargar los mensajes anteriores.",
    },
    deliveries: {
      tab: "Entregas",
      loading: "Cargando los archivos entregados…",
      none: "Todavía no hay entregas. Los archivos que este Zorl entregue en la conversación aparecen aquí.",
      failed: "No se pudieron cargar los archivos entregados.",
      retry: "Reintentar",
      pin: "Fijar",
      unpin: "Soltar",
      pinned: "Fijado",
      delete: "Eliminar",
      cancel: "Cancelar",
      deleteTitle: "¿Eliminar {{name}}?",
      deleteText: "El archivo desaparece de las entregas de este Zorl. No se puede deshacer.",
      gone: "Este archivo ya no está entre las entregas.",
    },
  },
};

export default es;
