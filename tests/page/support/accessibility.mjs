// The page's accessibility tree as Chromium builds it for assistive technology (Chrome DevTools
// Protocol, Accessibility.getFullAXTree), reduced to what a screen reader meets: nodes the engine
// ignores are left out, nameless generic containers give way to their children, and text runs
// become "text" leaves.

const KEPT_PROPERTIES = ["focusable", "focused", "disabled", "live", "atomic", "valuemin", "valuemax", "hidden", "expanded", "hasPopup", "checked", "modal"];
const CONTAINERS = new Set(["generic", "none", "LineBreak"]);

export async function accessibilityTree(page) {
  const cdp = await page.context().newCDPSession(page);
  try {
    const { nodes } = await cdp.send("Accessibility.getFullAXTree");
    const byId = new Map(nodes.map((node) => [node.nodeId, node]));
    const root = nodes.find((node) => !node.parentId);
    return reduce(root, byId)[0];
  } finally {
    await cdp.detach();
  }
}

function reduce(node, byId) {
  const children = (node.childIds ?? []).flatMap((id) => (byId.has(id) ? reduce(byId.get(id), byId) : []));
  const role = node.role?.value;
  if (node.ignored || role === "InlineTextBox") return node.ignored ? children : [];
  if (role === "StaticText") return [{ role: "text", name: node.name?.value ?? "" }];
  const name = node.name?.value ?? "";
  if (CONTAINERS.has(role) && !name) return children;
  const reduced = { role, name };
  if (node.value?.value !== undefined && node.value.value !== "") reduced.value = node.value.value;
  if (node.description?.value) reduced.description = node.description.value;
  for (const property of node.properties ?? []) {
    if (KEPT_PROPERTIES.includes(property.name)) reduced[property.name] = property.value.value;
  }
  if (children.length) reduced.children = children;
  return [reduced];
}

// Every node of the tree, depth first.
export function allNodes(tree) {
  return [tree, ...(tree.children ?? []).flatMap(allNodes)];
}

// The text a node holds, its own name or its text leaves joined.
export function textOf(node) {
  if (node.role === "text") return node.name;
  return (node.children ?? []).map(textOf).join("");
}

// One line per node, indented by depth: for people to read (the tests print it on failure).
export function describe(tree, depth = 0) {
  const { role, name, children, ...properties } = tree;
  const details = Object.entries(properties).map(([key, value]) => `${key}=${value}`);
  const line = `${"  ".repeat(depth)}${role}${name ? ` "${name}"` : ""}${details.length ? ` (${details.join(", ")})` : ""}`;
  return [line, ...(children ?? []).map((child) => describe(child, depth + 1))].join("\n");
}
