import type { ButtonHTMLAttributes } from "react";
import { Icon } from "./Icon";
import type { IconName } from "./paths";

export interface IconButtonProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, "type"> {
  readonly icon: IconName;
  /** The accessible label, and the tooltip. */
  readonly label: string;
  /** Text shown beside the icon. */
  readonly text?: string;
  /** A shortcut named after the label in the tooltip ("Search (Ctrl+K)"). */
  readonly shortcut?: string;
  readonly type?: "button" | "submit" | "reset";
}

/** A button showing an icon and, when given, a text; its label is its tooltip (with the shortcut). */
export function IconButton({ icon, label, text, shortcut, className, type = "button", ...rest }: IconButtonProps) {
  const classes = ["icon-button", text ? "with-text" : "", className ?? ""].filter(Boolean).join(" ");
  return (
    <button
      {...rest}
      type={type}
      className={classes}
      aria-label={label}
      data-tip={shortcut ? `${label} (${shortcut})` : label}
    >
      <Icon name={icon} />
      {text && <span className="icon-text">{text}</span>}
    </button>
  );
}
