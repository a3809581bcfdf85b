import { ICONS, type IconName } from "./paths";

export interface IconProps {
  readonly name: IconName;
  readonly size?: number;
  readonly className?: string;
}

/** One of the program's icons, drawn in the current text colour and hidden from assistive technology. */
export function Icon({ name, size = 18, className }: IconProps) {
  const drawing: { soft?: string; line: string; solid?: string } = ICONS[name];
  return (
    <svg
      className={className ? `icon ${className}` : "icon"}
      width={size}
      height={size}
      viewBox="0 0 24 24"
      aria-hidden="true"
      focusable="false"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.75}
      strokeLinecap="round"
      strokeLinejoin="round"
    >
      {drawing.soft && <path className="soft" d={drawing.soft} fill="currentColor" stroke="none" opacity={0.16} />}
      <path d={drawing.line} />
      {drawing.solid && <path className="solid" d={drawing.solid} fill="currentColor" stroke="none" />}
    </svg>
  );
}
