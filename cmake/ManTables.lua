-- A manual page is narrower than the guide's tables: each row becomes a term (its first
-- cell) with the other cells below it, each under its column's heading when there are more
-- than two.
local function inlines(cell)
  return pandoc.utils.blocks_to_inlines(cell.contents)
end

function Table(t)
  local heads = {}
  if t.head and t.head.rows and t.head.rows[1] then
    for i, cell in ipairs(t.head.rows[1].cells) do heads[i] = inlines(cell) end
  end
  local items = {}
  for _, body in ipairs(t.bodies) do
    for _, row in ipairs(body.body) do
      local cells = row.cells
      local blocks = {}
      for i = 2, #cells do
        local text = inlines(cells[i])
        if #cells > 2 and heads[i] then
          local line = pandoc.List({pandoc.Emph(heads[i]), pandoc.Str(":"), pandoc.Space()})
          line:extend(text)
          text = line
        end
        table.insert(blocks, pandoc.Para(text))
      end
      table.insert(items, {inlines(cells[1]), {blocks}})
    end
  end
  return pandoc.DefinitionList(items)
end
