-- The guides as the Windows archive's pages (cmake/WindowsPackage.cmake). Between the HTML
-- comments <!-- linux --> and <!-- /linux --> stands what only the Linux program needs; a
-- comment <!-- windows ... --> holds what only Windows needs, in Markdown. Here the first is
-- left out, the second comes in, the chapters of the Linux collector (every second-level
-- section named after telvaro-collector) are left out, and a link to the other guide's
-- Markdown goes to its page.

local function comment(block)
  if block.t ~= "RawBlock" or block.format ~= "html" then return nil end
  return block.text:match("^<!%-%-(.-)%-%->%s*$")
end

local function forWindows(doc)
  local blocks = {}
  local linux, collector = false, false
  for _, block in ipairs(doc.blocks) do
    local text = comment(block)
    if block.t == "Header" and block.level <= 2 then
      collector = pandoc.utils.stringify(block):find("telvaro-collector", 1, true) ~= nil
    end
    if text and text:match("^%s*linux%s*$") then
      linux = true
    elseif text and text:match("^%s*/linux%s*$") then
      linux = false
    elseif text and text:match("^%s*windows%s") then
      if not linux and not collector then
        for _, inner in ipairs(pandoc.read(text:gsub("^%s*windows", ""), "gfm").blocks) do
          table.insert(blocks, inner)
        end
      end
    elseif not linux and not collector then
      table.insert(blocks, block)
    end
  end
  doc.blocks = blocks
  return doc
end

local function toPage(link)
  link.target = link.target:gsub("^([%w%-_]+)%.md(#?.*)$", "%1.html%2")
  return link
end

return {{Pandoc = forWindows}, {Link = toPage}}
