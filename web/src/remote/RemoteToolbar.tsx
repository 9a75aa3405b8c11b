// The remote desktop's toolbar: keys and text for the computer (only with control), and the copy,
// view (scale and quality) and full screen controls (always).
import { useEffect, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { HugeiconsIcon } from "@hugeicons/react";
import {
  ArrowDown01Icon,
  ArrowLeft01Icon,
  ArrowRight01Icon,
  ArrowUp01Icon,
  ClipboardIcon,
  Copy01Icon,
  FullScreenIcon,
  MinimizeScreenIcon,
  Tick02Icon,
} from "@hugeicons/core-free-icons";
import { KEYS, keyOfCharacter, MODIFIERS, textChange, type Modifier, type QualityPreset, type RemoteKey, type ScaleMode } from "./keys";
import type { RfbClient } from "./rfb";
import { PasteDialog } from "./PasteDialog";
import { ViewMenu } from "./ViewMenu";
import { buttonClass } from "../ui/classes";

export const COPIED_MS = 1_500;

/** The toolbar's keys: small, and pressed while a modifier is held. */
const button = `${buttonClass("secondary", "sm")} h-7 min-w-7`;

/** Sends one key with the latched modifiers held down around it. */
export function sendWithModifiers(client: RfbClient, key: RemoteKey, held: readonly Modifier[]): void {
  for (const modifier of held) client.sendKey(KEYS[modifier].keysym, KEYS[modifier].code, true);
  client.sendKey(key.keysym, key.code || null);
  for (const modifier of [...held].reverse()) client.sendKey(KEYS[modifier].keysym, KEYS[modifier].code, false);
}

/** Puts text on the computer's clipboard and presses Ctrl+V there. */
export function pasteInto(client: RfbClient, text: string): void {
  client.clipboardPasteFrom(text);
  sendWithModifiers(client, KEYS.v, ["control"]);
}

async function copyText(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    const field = document.createElement("textarea");
    field.value = text;
    field.style.cssText = "position:fixed;opacity:0;pointer-events:none";
    document.body.appendChild(field);
    field.select();
    const done = document.execCommand?.("copy") ?? false;
    field.remove();
    return done;
  }
}

function Tool({ label, children, ...rest }: { label: string; children: ReactNode } & React.ButtonHTMLAttributes<HTMLButtonElement>) {
  return (
    <button type="button" className={button} aria-label={label} title={label} {...rest}>
      {children}
    </button>
  );
}

export interface RemoteToolbarProps {
  control: boolean;
  client: () => RfbClient | null;
  clipboard: string | null;
  scale: ScaleMode;
  onScale: (scale: ScaleMode) => void;
  quality: QualityPreset;
  onQuality: (quality: QualityPreset) => void;
  fullScreen: boolean;
  onFullScreen: () => void;
}

export function RemoteToolbar(props: RemoteToolbarProps) {
  const { t } = useTranslation("remote");
  const { control, client } = props;
  const [held, setHeld] = useState<Modifier[]>([]);
  const [typed, setTyped] = useState("");
  const [copied, setCopied] = useState(false);
  const [pasting, setPasting] = useState(false);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  // The view menu is drawn in the toolbar, not at the end of the page, to show in full screen too.
  const menuLayer = useRef<HTMLDivElement>(null);

  useEffect(() => () => {
    if (copiedTimer.current) clearTimeout(copiedTimer.current);
  }, []);
  useEffect(() => {
    if (!control) setHeld([]);
  }, [control]);

  // The latched modifiers go around the first key only, then they are released.
  const send = (...keys: RemoteKey[]) => {
    const target = client();
    if (!control || !target || keys.length === 0) return;
    keys.forEach((key, index) => sendWithModifiers(target, key, index === 0 ? held : []));
    setHeld([]);
  };

  const toggle = (modifier: Modifier) =>
    setHeld((now) => (now.includes(modifier) ? now.filter((m) => m !== modifier) : [...now, modifier]));

  const onTyped = (value: string) => {
    const { removed, added } = textChange(typed, value);
    send(...Array<RemoteKey>(removed).fill(KEYS.backspace), ...added.map(keyOfCharacter));
    setTyped(value);
  };

  const onFieldKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") {
      event.preventDefault();
      send(KEYS.enter);
      setTyped("");
    } else if (event.key === "Backspace" && typed === "") {
      event.preventDefault();
      send(KEYS.backspace);
    }
  };

  const copy = async () => {
    if (props.clipboard === null || !(await copyText(props.clipboard))) return;
    setCopied(true);
    if (copiedTimer.current) clearTimeout(copiedTimer.current);
    copiedTimer.current = setTimeout(() => setCopied(false), COPIED_MS);
  };

  const modifierLabels: Record<Modifier, string> = {
    control: t("toolbar.control"),
    alt: t("toolbar.alt"),
    shift: t("toolbar.shift"),
    super: t("toolbar.super"),
  };

  return (
    // One row at full width: the keys' labels are short, the clipboard tools are pictures and the
    // screen's scale and quality are in one menu.
    <div role="toolbar" aria-label={t("toolbar.label")} className="flex flex-wrap items-center gap-1 px-2 py-1.5">
      <input
        className="h-7 w-32 min-w-0 appearance-none rounded-md border border-zinc-300 bg-white px-2 text-xs disabled:opacity-40 dark:border-zinc-700 dark:bg-zinc-900"
        aria-label={t("toolbar.keyboard")}
        placeholder={t("toolbar.keyboardPlaceholder")}
        disabled={!control}
        value={typed}
        autoComplete="off"
        spellCheck={false}
        onChange={(event) => onTyped(event.target.value)}
        onKeyDown={onFieldKey}
      />
      <Tool label={t("toolbar.escape")} disabled={!control} onClick={() => send(KEYS.escape)}>
        {t("toolbar.escape")}
      </Tool>
      <Tool label={t("toolbar.tab")} disabled={!control} onClick={() => send(KEYS.tab)}>
        {t("toolbar.tab")}
      </Tool>
      {MODIFIERS.map((modifier) => (
        <Tool
          key={modifier}
          label={modifierLabels[modifier]}
          disabled={!control}
          aria-pressed={held.includes(modifier)}
          onClick={() => toggle(modifier)}
        >
          {modifierLabels[modifier]}
        </Tool>
      ))}
      <span className="inline-flex gap-0.5">
        <Tool label={t("toolbar.left")} disabled={!control} onClick={() => send(KEYS.left)}>
          <HugeiconsIcon icon={ArrowLeft01Icon} size={14} />
        </Tool>
        <Tool label={t("toolbar.up")} disabled={!control} onClick={() => send(KEYS.up)}>
          <HugeiconsIcon icon={ArrowUp01Icon} size={14} />
        </Tool>
        <Tool label={t("toolbar.down")} disabled={!control} onClick={() => send(KEYS.down)}>
          <HugeiconsIcon icon={ArrowDown01Icon} size={14} />
        </Tool>
        <Tool label={t("toolbar.right")} disabled={!control} onClick={() => send(KEYS.right)}>
          <HugeiconsIcon icon={ArrowRight01Icon} size={14} />
        </Tool>
      </span>
      <Tool label={t("toolbar.ctrlAltDel")} disabled={!control} onClick={() => client()?.sendCtrlAltDel()}>
        {t("toolbar.ctrlAltDel")}
      </Tool>
      <Tool label={t("toolbar.paste")} disabled={!control} onClick={() => setPasting(true)}>
        <HugeiconsIcon icon={ClipboardIcon} size={14} />
      </Tool>

      <span className="ml-auto inline-flex items-center gap-1">
        <Tool label={t("toolbar.copyHint")} disabled={props.clipboard === null} onClick={() => void copy()}>
          <HugeiconsIcon icon={copied ? Tick02Icon : Copy01Icon} size={14} />
          <span className="sr-only">{copied ? t("toolbar.copied") : t("toolbar.copy")}</span>
        </Tool>
        <ViewMenu
          scale={props.scale}
          onScale={props.onScale}
          quality={props.quality}
          onQuality={props.onQuality}
          container={menuLayer}
          className={button}
        />
        <Tool label={props.fullScreen ? t("toolbar.leaveFullScreen") : t("toolbar.fullScreen")} onClick={props.onFullScreen}>
          <HugeiconsIcon icon={props.fullScreen ? MinimizeScreenIcon : FullScreenIcon} size={14} />
        </Tool>
      </span>

      <div ref={menuLayer} className="absolute" />
      {pasting ? (
        <PasteDialog
          container={menuLayer}
          onCancel={() => setPasting(false)}
          onPaste={(text) => {
            const target = client();
            if (control && target) pasteInto(target, text);
            setPasting(false);
          }}
        />
      ) : null}
    </div>
  );
}
