// How the remote screen is shown: its scale and its picture quality, as one menu button at the
// end of the toolbar, so that the keys keep their row in a narrow window.
import type { RefObject } from "react";
import { useTranslation } from "react-i18next";
import { HugeiconsIcon } from "@hugeicons/react";
import { SlidersHorizontalIcon } from "@hugeicons/core-free-icons";
import { Menu, MenuChoices, MenuPopup, MenuSeparator, MenuTrigger } from "../ui/Menu";
import type { QualityPreset, ScaleMode } from "./keys";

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
    <Menu>
      <MenuTrigger className={className} aria-label={label} title={label} data-testid="remote-view-menu">
        <HugeiconsIcon icon={SlidersHorizontalIcon} size={14} aria-hidden />
      </MenuTrigger>
      <MenuPopup container={container}>
        <MenuChoices
          label={t("toolbar.scale")}
          value={scale}
          onChange={onScale}
          choices={[
            ["fit", t("toolbar.scaleFit")],
            ["actual", t("toolbar.scaleActual")],
          ]}
        />
        <MenuSeparator />
        <MenuChoices
          label={t("toolbar.quality")}
          value={quality}
          onChange={onQuality}
          choices={[
            ["auto", t("toolbar.qualityAuto")],
            ["high", t("toolbar.qualityHigh")],
            ["saver", t("toolbar.qualitySaver")],
          ]}
        />
      </MenuPopup>
    </Menu>
  );
}
