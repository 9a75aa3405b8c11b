// How the remote screen is shown: its scale and its picture quality, as one menu button at the
// end of the toolbar, so that the keys keep their row in a narrow window.
import type { RefObject } from "react";
import { useTranslation } from "react-i18next";
import { Menu } from "@base-ui/react/menu";
import { HugeiconsIcon } from "@hugeicons/react";
import { SlidersHorizontalIcon, Tick02Icon } from "@hugeicons/core-free-icons";
import type { QualityPreset, ScaleMode } from "./keys";

const item =
  "flex cursor-default items-center gap-2 rounded-md py-1.5 pr-3 pl-2 text-sm outline-none select-none " +
  "data-[highlighted]:bg-zinc-100 dark:data-[highlighted]:bg-zinc-800";

function Choices<T extends string>({
  label,
  value,
  onChange,
  choices,
}: {
  label: string;
  value: T;
  onChange: (value: T) => void;
  choices: ReadonlyArray<readonly [T, string]>;
}) {
  return (
    <Menu.Group>
      <Menu.GroupLabel className="px-2 pt-1.5 pb-1 text-xs font-semibold text-zinc-500 dark:text-zinc-400">{label}</Menu.GroupLabel>
      <Menu.RadioGroup value={value} onValueChange={(next) => onChange(next as T)}>
        {choices.map(([choice, text]) => (
          <Menu.RadioItem key={choice} value={choice} className={item} closeOnClick>
            <span className="inline-flex size-4 items-center justify-center">
              <Menu.RadioItemIndicator>
                <HugeiconsIcon icon={Tick02Icon} size={14} />
              </Menu.RadioItemIndicator>
            </span>
            {text}
          </Menu.RadioItem>
        ))}
      </Menu.RadioGroup>
    </Menu.Group>
  );
}

export interface ViewMenuProps {
  scale: ScaleMode;
  onScale: (scale: ScaleMode) => void;
  quality: QualityPreset;
  onQuality: (quality: QualityPreset) => void;
  /** Where the menu is drawn: inside the view, so that it shows in full screen too. */
  container: RefObject<HTMLElement | null>;
  /** The trigger's look, the toolbar's buttons'. */
  className: string;
}

export function ViewMenu({ scale, onScale, quality, onQuality, container, className }: ViewMenuProps) {
  const { t } = useTranslation("remote");
  const label = t("toolbar.view");
  return (
    <Menu.Root>
      <Menu.Trigger className={className} aria-label={label} title={label} data-testid="remote-view-menu">
        <HugeiconsIcon icon={SlidersHorizontalIcon} size={14} />
      </Menu.Trigger>
      <Menu.Portal container={container}>
        <Menu.Positioner sideOffset={4} align="end" className="z-50">
          <Menu.Popup className="min-w-44 rounded-lg border border-zinc-200 bg-white p-1 text-zinc-800 shadow-lg dark:border-zinc-700 dark:bg-zinc-900 dark:text-zinc-100">
            <Choices
              label={t("toolbar.scale")}
              value={scale}
              onChange={onScale}
              choices={[
                ["fit", t("toolbar.scaleFit")],
                ["actual", t("toolbar.scaleActual")],
              ]}
            />
            <Menu.Separator className="my-1 h-px bg-zinc-200 dark:bg-zinc-800" />
            <Choices
              label={t("toolbar.quality")}
              value={quality}
              onChange={onQuality}
              choices={[
                ["auto", t("toolbar.qualityAuto")],
                ["high", t("toolbar.qualityHigh")],
                ["saver", t("toolbar.qualitySaver")],
              ]}
            />
          </Menu.Popup>
        </Menu.Positioner>
      </Menu.Portal>
    </Menu.Root>
  );
}
