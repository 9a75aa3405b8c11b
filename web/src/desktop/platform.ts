// The platform the program runs on, as the program says it (the "platform" of "app_info"), and
// everything the page shows that depends on it: the words for this computer, its file manager,
// its tray and its system settings, and the way a shortcut is written. A macOS build keeps the
// Mac's own words ("On this Mac", "Show in Finder", ⇧⌘K); on Linux the page says what the
// desktop says ("On this computer", "Show in Files", Ctrl+Shift+K).
import { create } from "zustand";
import { commands, type Language } from "./commands";
import type { Resources } from "../i18n/merge";

export type Platform = "macos" | "linux";

export function isPlatform(value: unknown): value is Platform {
  return value === "macos" || value === "linux";
}

/** The web view's own idea, used until the program answers (and outside the program). */
export function guessPlatform(nav: Navigator = navigator): Platform {
  const platform = (nav as Navigator & { userAgentData?: { platform?: string } }).userAgentData?.platform ?? nav.platform ?? "";
  return /mac/i.test(platform) ? "macos" : "linux";
}

export const usePlatform = create<{ platform: Platform }>(() => ({ platform: guessPlatform() }));

export function currentPlatform(): Platform {
  return usePlatform.getState().platform;
}

export function setPlatform(platform: Platform): void {
  if (platform !== currentPlatform()) usePlatform.setState({ platform });
}

/** How long the start waits for the program's answer before it goes on with the guess. */
const ANSWER_WAIT_MS = 1_000;

/** Asks the program once which platform it runs on; a failure or a late answer keeps the guess. */
export async function learnPlatform(wait = ANSWER_WAIT_MS): Promise<void> {
  const answer = commands.appInfo().then(
    (info): unknown => info?.platform,
    () => undefined,
  );
  const platform = await Promise.race([answer, new Promise<undefined>((resolve) => setTimeout(resolve, wait))]);
  if (isPlatform(platform)) setPlatform(platform);
}

// Shortcuts. The stored accelerator text stays as the program reads it ("Control+Alt+K",
// "Alt+Space"); only its displayed form follows the platform.

const MAC_SYMBOLS: Record<string, string> = {
  Control: "⌃",
  Ctrl: "⌃",
  Alt: "⌥",
  Option: "⌥",
  Shift: "⇧",
  Command: "⌘",
  Cmd: "⌘",
  Super: "⌘",
  CommandOrControl: "⌘",
  CmdOrCtrl: "⌘",
};

// Linux desktops write the modifiers by name, in the order Ctrl, Alt, Shift, Super.
const LINUX_NAMES: Record<string, string> = {
  Control: "Ctrl",
  Ctrl: "Ctrl",
  CommandOrControl: "Ctrl",
  CmdOrCtrl: "Ctrl",
  Alt: "Alt",
  Option: "Alt",
  Shift: "Shift",
  Command: "Super",
  Cmd: "Super",
  Super: "Super",
};
const LINUX_ORDER = ["Ctrl", "Alt", "Shift", "Super"];

/**
 * An accelerator in its displayed form: on a Mac every part as its symbol without separators
 * (⇧⌘K); on Linux the modifiers by name in the desktop's order, joined by "+" (Ctrl+Shift+K).
 */
export function displayAccelerator(text: string, platform: Platform = currentPlatform()): string {
  const parts = text.split("+");
  if (platform === "macos") return parts.map((part) => MAC_SYMBOLS[part] ?? part).join("");
  const key = parts.at(-1) ?? "";
  const modifiers = new Set(parts.slice(0, -1).map((part) => LINUX_NAMES[part] ?? part));
  const ordered = [...LINUX_ORDER.filter((name) => modifiers.has(name)), ...[...modifiers].filter((name) => !LINUX_ORDER.includes(name))];
  return [...ordered, key].join("+");
}

/** The command palette's shortcut as a hint: Command with K on a Mac, Control with K elsewhere. */
export function paletteShortcut(platform: Platform = currentPlatform()): string {
  return displayAccelerator(platform === "macos" ? "Command+K" : "Control+K", platform);
}

// The texts that name the platform, per language; the page's language modules leave these keys
// out, and the texts module lays the current platform's set over them.
export const PLATFORM_WORDS: Record<Platform, Record<Language, Resources>> = {
  macos: {
    en: {
      agents: {
        tools: {
          mac_files_list: "List a folder on your Mac",
          mac_files_read: "Read a file on your Mac",
        },
      },
      local: {
        approvals: {
          kinds: {
            mac_files: "It wants to read something on your Mac",
          },
        },
        back: "Back to this Mac's Zorls",
        card: {
          ready: "Ready on this Mac",
        },
        elsewhere: "The Companion of {{device}}: it only opens from that Mac.",
        empty: {
          intro: "I work here on your Mac, in my own folder. I ask before I read your files, use the internet in a command or act on a website.",
        },
        files: {
          reveal: "Show in Finder",
          truncated: "Only the first 2,000 are shown. Open the folder in Finder to see the rest.",
        },
        folder: {
          reveal: "Open in Finder",
        },
        header: {
          model: "On this Mac · {{model}}",
          noModel: "On this Mac",
        },
        none: "There is no Zorl on this Mac yet.",
        noneText: "A Zorl that runs on this Mac works in its own folder here and asks before it touches anything else.",
        notFound: "This Zorl is not on this Mac.",
        otherMac: "another Mac",
        palette: {
          hint: "This Mac",
        },
        settings: {
          removeText: "Its conversation, permissions and folder on this Mac are deleted. This cannot be undone.",
        },
        setup: {
          text: "The model key stays in your account: the Companion uses it through Velmora and never keeps it on this Mac.",
        },
        sidebar: {
          elsewhereNote: "The Companion of {{device}}: it only opens from that Mac.",
        },
        tools: {
          asksText: "Reading your Mac's files, using the internet in a command, acting on a website, giving tasks to other Zorls, using tools that change things, and signing in.",
        },
      },
      quick: {
        errors: {
          too_long: "This task is too long: a Zorl on this Mac takes at most {{limit}} bytes.",
        },
        hint: "Return to send · Esc to close",
        localAgent: "{{name}} · this Mac",
      },
      panel: {
        access: {
          thisMac: "On this Mac",
        },
      },
      nav: {
        anotherMac: "another Mac",
        thisMac: "This Mac",
      },
      desktop: {
        quick: {
          hint: "Return to send · Esc to close",
        },
        settings: {
          loginText: "Velmora starts hidden in the menu bar.",
          loginTitle: "Start with your Mac",
          runRoutines: "Run this Mac's routines",
          shortcutNeedsModifier: "Use at least one of ⌘, ⌃ or ⌥ with a key.",
        },
        welcome: {
          intro: "Your team of Zorls works for you, on their own computers and on this Mac.",
          notificationsDenied: "Notifications are off in System Settings. You can turn them on there.",
        },
      },
      zorls: {
        errors: {
          device_unavailable: "This Mac is not available for Zorls right now.",
        },
        new: {
          onThisMac: "On this Mac",
        },
      },
      dashboard: {
        local: "this Mac",
        thisMac: "This Mac",
      },
      workspace: {
        actions: {
          reveal: "Show in Finder",
          revealFolder: "Show in Finder",
        },
        listing: {
          truncatedLocal: "Only the first 2,000 are shown. Open the folder in Finder to see the rest.",
        },
        none: {
          text: "A Zorl gets a working folder when its computer is on, or when it runs on this Mac. Turn a Zorl's computer on in its settings to keep files here.",
        },
        places: {
          thisMac: "On this Mac",
        },
      },
      onboarding: {
        steps: {
          desktop: {
            title: "Set up this Mac",
          },
        },
      },
      marketplace: {
        onThisMac: "On this Mac",
      },
    },
    es: {
      agents: {
        tools: {
          mac_files_list: "Listar una carpeta de tu Mac",
          mac_files_read: "Leer un archivo de tu Mac",
        },
      },
      local: {
        approvals: {
          kinds: {
            mac_files: "Quiere leer algo de tu Mac",
          },
        },
        back: "Volver a los Zorls de este Mac",
        card: {
          ready: "Listo en este Mac",
        },
        elsewhere: "El Companion de {{device}}: solo se abre desde ese Mac.",
        empty: {
          intro: "Trabajo aquí, en tu Mac, en mi propia carpeta. Te pregunto antes de leer tus archivos, usar internet en una orden o actuar en una web.",
        },
        files: {
          reveal: "Mostrar en Finder",
          truncated: "Solo se muestran los 2000 primeros. Abre la carpeta en Finder para ver el resto.",
        },
        folder: {
          reveal: "Abrir en Finder",
        },
        header: {
          model: "En este Mac · {{model}}",
          noModel: "En este Mac",
        },
        none: "Todavía no hay ningún Zorl en este Mac.",
        noneText: "Un Zorl que funciona en este Mac trabaja aquí, en su propia carpeta, y pregunta antes de tocar nada más.",
        notFound: "Este Zorl no está en este Mac.",
        otherMac: "otro Mac",
        palette: {
          hint: "Este Mac",
        },
        settings: {
          removeText: "Se borran su conversación, sus permisos y su carpeta en este Mac. No se puede deshacer.",
        },
        setup: {
          text: "La clave del modelo se queda en tu cuenta: el Companion la usa a través de Velmora y nunca la guarda en este Mac.",
        },
        sidebar: {
          elsewhereNote: "El Companion de {{device}}: solo se abre desde ese Mac.",
        },
        tools: {
          asksText: "Leer archivos de tu Mac, usar internet en una orden, actuar en una web, encargar tareas a otros Zorls, usar herramientas que cambian cosas e iniciar sesión.",
        },
      },
      quick: {
        errors: {
          too_long: "Esta tarea es demasiado larga: un Zorl de este Mac admite como mucho {{limit}} bytes.",
        },
        hint: "Intro para enviar · Esc para cerrar",
        localAgent: "{{name}} · este Mac",
      },
      panel: {
        access: {
          thisMac: "En este Mac",
        },
      },
      nav: {
        anotherMac: "otro Mac",
        thisMac: "Este Mac",
      },
      desktop: {
        quick: {
          hint: "Intro para enviar · Esc para cerrar",
        },
        settings: {
          loginText: "Velmora se inicia oculto en la barra de menús.",
          loginTitle: "Empezar con tu Mac",
          runRoutines: "Ejecutar las rutinas de este Mac",
          shortcutNeedsModifier: "Usa al menos una de ⌘, ⌃ o ⌥ con una tecla.",
        },
        welcome: {
          intro: "Tu equipo de Zorls trabaja para ti, en sus propios ordenadores y en este Mac.",
          notificationsDenied: "Las notificaciones están desactivadas en Ajustes del Sistema. Puedes activarlas allí.",
        },
      },
      zorls: {
        errors: {
          device_unavailable: "Este Mac no está disponible para Zorls en este momento.",
        },
        new: {
          onThisMac: "En este Mac",
        },
      },
      dashboard: {
        local: "este Mac",
        thisMac: "Este Mac",
      },
      workspace: {
        actions: {
          reveal: "Mostrar en el Finder",
          revealFolder: "Mostrar en el Finder",
        },
        listing: {
          truncatedLocal: "Solo se muestran los primeros 2.000. Abre la carpeta en el Finder para ver el resto.",
        },
        none: {
          text: "Un Zorl tiene carpeta de trabajo cuando su ordenador está encendido o cuando funciona en este Mac. Enciende el ordenador de un Zorl en sus ajustes para guardar archivos aquí.",
        },
        places: {
          thisMac: "En este Mac",
        },
      },
      onboarding: {
        steps: {
          desktop: {
            title: "Prepara este Mac",
          },
        },
      },
      marketplace: {
        onThisMac: "En este Mac",
      },
    },
  },
  linux: {
    en: {
      agents: {
        tools: {
          mac_files_list: "List a folder on your computer",
          mac_files_read: "Read a file on your computer",
        },
      },
      local: {
        approvals: {
          kinds: {
            mac_files: "It wants to read something on your computer",
          },
        },
        back: "Back to this computer's Zorls",
        card: {
          ready: "Ready on this computer",
        },
        elsewhere: "The Companion of {{device}}: it only opens from that computer.",
        empty: {
          intro: "I work here on your computer, in my own folder. I ask before I read your files, use the internet in a command or act on a website.",
        },
        files: {
          reveal: "Show in Files",
          truncated: "Only the first 2,000 are shown. Open the folder in Files to see the rest.",
        },
        folder: {
          reveal: "Open in Files",
        },
        header: {
          model: "On this computer · {{model}}",
          noModel: "On this computer",
        },
        none: "There is no Zorl on this computer yet.",
        noneText: "A Zorl that runs on this computer works in its own folder here and asks before it touches anything else.",
        notFound: "This Zorl is not on this computer.",
        otherMac: "another computer",
        palette: {
          hint: "This computer",
        },
        settings: {
          removeText: "Its conversation, permissions and folder on this computer are deleted. This cannot be undone.",
        },
        setup: {
          text: "The model key stays in your account: the Companion uses it through Velmora and never keeps it on this computer.",
        },
        sidebar: {
          elsewhereNote: "The Companion of {{device}}: it only opens from that computer.",
        },
        tools: {
          asksText: "Reading your computer's files, using the internet in a command, acting on a website, giving tasks to other Zorls, using tools that change things, and signing in.",
        },
      },
      quick: {
        errors: {
          too_long: "This task is too long: a Zorl on this computer takes at most {{limit}} bytes.",
        },
        hint: "Enter to send · Esc to close",
        localAgent: "{{name}} · this computer",
      },
      panel: {
        access: {
          thisMac: "On this computer",
        },
      },
      nav: {
        anotherMac: "another computer",
        thisMac: "This computer",
      },
      desktop: {
        quick: {
          hint: "Enter to send · Esc to close",
        },
        settings: {
          loginText: "Velmora starts hidden, with its icon in the panel's tray.",
          loginTitle: "Start with your computer",
          runRoutines: "Run this computer's routines",
          shortcutNeedsModifier: "Use at least one of Ctrl, Alt or Super with a key.",
        },
        welcome: {
          intro: "Your team of Zorls works for you, on their own computers and on this one.",
          notificationsDenied: "Notifications are off in the system's settings. You can turn them on there.",
        },
      },
      zorls: {
        errors: {
          device_unavailable: "This computer is not available for Zorls right now.",
        },
        new: {
          onThisMac: "On this computer",
        },
      },
      dashboard: {
        local: "this computer",
        thisMac: "This computer",
      },
      workspace: {
        actions: {
          reveal: "Show in Files",
          revealFolder: "Show in Files",
        },
        listing: {
          truncatedLocal: "Only the first 2,000 are shown. Open the folder in Files to see the rest.",
        },
        none: {
          text: "A Zorl gets a working folder when its computer is on, or when it runs on this computer. Turn a Zorl's computer on in its settings to keep files here.",
        },
        places: {
          thisMac: "On this computer",
        },
      },
      onboarding: {
        steps: {
          desktop: {
            title: "Set up this computer",
          },
        },
      },
      marketplace: {
        onThisMac: "On this computer",
      },
    },
    es: {
      agents: {
        tools: {
          mac_files_list: "Listar una carpeta de tu ordenador",
          mac_files_read: "Leer un archivo de tu ordenador",
        },
      },
      local: {
        approvals: {
          kinds: {
            mac_files: "Quiere leer algo de tu ordenador",
          },
        },
        back: "Volver a los Zorls de este ordenador",
        card: {
          ready: "Listo en este ordenador",
        },
        elsewhere: "El Companion de {{device}}: solo se abre desde ese ordenador.",
        empty: {
          intro: "Trabajo aquí, en tu ordenador, en mi propia carpeta. Te pregunto antes de leer tus archivos, usar internet en una orden o actuar en una web.",
        },
        files: {
          reveal: "Mostrar en Archivos",
          truncated: "Solo se muestran los 2000 primeros. Abre la carpeta en Archivos para ver el resto.",
        },
        folder: {
          reveal: "Abrir en Archivos",
        },
        header: {
          model: "En este ordenador · {{model}}",
          noModel: "En este ordenador",
        },
        none: "Todavía no hay ningún Zorl en este ordenador.",
        noneText: "Un Zorl que funciona en este ordenador trabaja aquí, en su propia carpeta, y pregunta antes de tocar nada más.",
        notFound: "Este Zorl no está en este ordenador.",
        otherMac: "otro ordenador",
        palette: {
          hint: "Este ordenador",
        },
        settings: {
          removeText: "Se borran su conversación, sus permisos y su carpeta en este ordenador. No se puede deshacer.",
        },
        setup: {
          text: "La clave del modelo se queda en tu cuenta: el Companion la usa a través de Velmora y nunca la guarda en este ordenador.",
        },
        sidebar: {
          elsewhereNote: "El Companion de {{device}}: solo se abre desde ese ordenador.",
        },
        tools: {
          asksText: "Leer archivos de tu ordenador, usar internet en una orden, actuar en una web, encargar tareas a otros Zorls, usar herramientas que cambian cosas e iniciar sesión.",
        },
      },
      quick: {
        errors: {
          too_long: "Esta tarea es demasiado larga: un Zorl de este ordenador admite como mucho {{limit}} bytes.",
        },
        hint: "Intro para enviar · Esc para cerrar",
        localAgent: "{{name}} · este ordenador",
      },
      panel: {
        access: {
          thisMac: "En este ordenador",
        },
      },
      nav: {
        anotherMac: "otro ordenador",
        thisMac: "Este ordenador",
      },
      desktop: {
        quick: {
          hint: "Intro para enviar · Esc para cerrar",
        },
        settings: {
          loginText: "Velmora se inicia oculto, con su icono en la bandeja del panel.",
          loginTitle: "Empezar con el ordenador",
          runRoutines: "Ejecutar las rutinas de este ordenador",
          shortcutNeedsModifier: "Usa al menos una de Ctrl, Alt o Super con una tecla.",
        },
        welcome: {
          intro: "Tu equipo de Zorls trabaja para ti, en sus propios ordenadores y en este.",
          notificationsDenied: "Las notificaciones están desactivadas en la configuración del sistema. Puedes activarlas allí.",
        },
      },
      zorls: {
        errors: {
          device_unavailable: "Este ordenador no está disponible para Zorls en este momento.",
        },
        new: {
          onThisMac: "En este ordenador",
        },
      },
      dashboard: {
        local: "este ordenador",
        thisMac: "Este ordenador",
      },
      workspace: {
        actions: {
          reveal: "Mostrar en Archivos",
          revealFolder: "Mostrar en Archivos",
        },
        listing: {
          truncatedLocal: "Solo se muestran los primeros 2.000. Abre la carpeta en Archivos para ver el resto.",
        },
        none: {
          text: "Un Zorl tiene carpeta de trabajo cuando su ordenador está encendido o cuando funciona en este ordenador. Enciende el ordenador de un Zorl en sus ajustes para guardar archivos aquí.",
        },
        places: {
          thisMac: "En este ordenador",
        },
      },
      onboarding: {
        steps: {
          desktop: {
            title: "Prepara este ordenador",
          },
        },
      },
      marketplace: {
        onThisMac: "En este ordenador",
      },
    },
  },};
