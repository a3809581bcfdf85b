// The program's icon set and the icon button every part of the page draws with.
export { Icon, type IconProps } from "./Icon";
export { IconButton, type IconButtonProps } from "./IconButton";
export { ICONS, type IconName } from "./paths";
